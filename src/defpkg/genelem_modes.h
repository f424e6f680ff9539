/*
 * genelem_modes.h --
 *
 *     The modes of GenElem, once: the number a generated procedure hands
 *     GenElem as its first argument, the name the handler's cases use and
 *     the arguments each mode needs.  The handler (genelem.cpp) switches
 *     on these names and checks the counts; the procedure templates
 *     (procedures.cpp) write the numbers as mode_word gives them.
 */

#ifndef KELTO_DEFPKG_GENELEM_MODES_H
#define KELTO_DEFPKG_GENELEM_MODES_H

#include <cstddef>
#include <cstdint>
#include <string_view>

/*
 * X(name, number, arguments): arguments counts the command name too.
 * The numbers run from 0 in the order of the rows.
 */
#define KELTO_GENELEM_MODES(X)                                               \
    X(WriteEmpty, 0, 4)  /* writes "<name attributes/>\n" */                 \
    X(ReturnEmpty, 1, 4) /* returns that */                                  \
    X(WriteStart, 2, 4)  /* writes "<name attributes>\n" */                  \
    X(WriteEnd, 3, 3)    /* writes "</name>\n" */                            \
    X(ReturnWhole, 4, 4) /* returns the element with its content */

namespace kelto::defpkg {

enum class GenElemMode : std::uint32_t {
#define KELTO_MODE(name, number, arguments) name = number,
    KELTO_GENELEM_MODES(KELTO_MODE)
#undef KELTO_MODE
};

namespace detail {

/* The row of each mode, in the order of the numbers. */
struct ModeRow {
    std::uint32_t number;
    std::string_view word;  /* the number as the templates write it */
    int arguments;
};

inline constexpr ModeRow kModeRows[] = {
#define KELTO_MODE(name, number, arguments) {number, #number, arguments},
    KELTO_GENELEM_MODES(KELTO_MODE)
#undef KELTO_MODE
};

constexpr bool numbered_in_order() {
    for (std::size_t i = 0; i < sizeof kModeRows / sizeof kModeRows[0]; ++i) {
        if (kModeRows[i].number != i) {
            return false;
        }
    }
    return true;
}
static_assert(numbered_in_order(),
              "GenElem modes are numbered from 0 in the order of the rows");

} // namespace detail

/* How many modes there are: a mode number is below this. */
inline constexpr std::uint32_t kGenElemModes =
    sizeof detail::kModeRows / sizeof detail::kModeRows[0];

/* The mode as a generated procedure writes it: "0" for WriteEmpty. */
constexpr std::string_view mode_word(GenElemMode mode) {
    return detail::kModeRows[static_cast<std::uint32_t>(mode)].word;
}

/* The arguments, command name included, that mode needs. */
constexpr int mode_arguments(GenElemMode mode) {
    return detail::kModeRows[static_cast<std::uint32_t>(mode)].arguments;
}

} // namespace kelto::defpkg

#endif
