# Empty compiler generated dependencies file for kelto_objects.
# This may be replaced when dependencies are built.
