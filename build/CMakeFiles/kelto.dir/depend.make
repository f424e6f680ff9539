# Empty dependencies file for kelto.
# This may be replaced when dependencies are built.
