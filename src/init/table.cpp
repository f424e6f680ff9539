/*
 * table.cpp --
 *
 *     The command tables, derived row by row from the tag lists, the forms
 *     and the list of the other commands.
 */

#include "table.h"

#include <string_view>

#include "../base/handler.h"
#include "commands.h"

namespace kelto::init {

using namespace base; /* the usage constants and kNoLimit of commands.def */

namespace {

/* Whether upper is lower in capitals: ASCII letters raised, digits kept. */
constexpr bool is_capitals(std::string_view lower, std::string_view upper) {
    if (lower.size() != upper.size()) {
        return false;
    }
    for (std::size_t i = 0; i < lower.size(); ++i) {
        char c = lower[i];
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
        if (upper[i] != c) {
            return false;
        }
    }
    return true;
}

#define KELTO_TAG(tag, TAG, steps)                                           \
    static_assert(is_capitals(#tag, #TAG),                                   \
                  "tags.def: " #TAG " is not " #tag " in capitals");
#include "../markup/tags.def"
#undef KELTO_TAG

/* Whether a list of tags is in ascending byte order, each once. */
template <std::size_t N>
constexpr bool tags_ascend(const char *const (&tags)[N]) {
    for (std::size_t i = 1; i < N; ++i) {
        if (!(std::string_view(tags[i - 1]) < std::string_view(tags[i]))) {
            return false;
        }
    }
    return true;
}
static_assert(tags_ascend(kTags),
              "tags.def lists every tag once, in ascending byte order");
static_assert(tags_ascend(kHtml5Tags),
              "tags5.def lists every tag once, in ascending byte order");

/*
 * Whether the two sets have no name in common: a name in both would give
 * two handlers of one command, and one of them would replace the other.
 */
constexpr bool sets_apart() {
    for (const char *html5 : kHtml5Tags) {
        for (const char *tag : kTags) {
            if (std::string_view(html5) == std::string_view(tag)) {
                return false;
            }
        }
    }
    return true;
}
static_assert(sets_apart(), "a name of tags5.def is in tags.def too");

} // namespace

#define KELTO_ELEMENT_ROW(form, t, steps, upper, prefix, suffix, limit,     \
                          synopsis, bare, ending)                             \
    {KELTO_ELEMENT_NAME(t, prefix, suffix),                                  \
     cmd::KELTO_ELEMENT_HANDLER(form, t),                                    \
     KELTO_ELEMENT_SYMBOL(t, prefix, suffix), nullptr, limit},

const Command kCommands[] = {
#define KELTO_TAG(tag, TAG, steps)                                           \
    KELTO_BOTH_CASES(KELTO_ELEMENT_ROW, tag, TAG, steps)
#include "../markup/tags.def"
#undef KELTO_TAG
#define KELTO_COMMAND(cxx, name, limit, usage, synopsis)                     \
    {name, cmd::cxx, name "_code", usage, limit},
#include "../base/commands.def"
#undef KELTO_COMMAND
    {nullptr, nullptr, nullptr, nullptr, 0},
};

/*
 * The table's length as the lists made it, against the count that
 * table.h derives for the other files: one row per form, in each letter
 * case, for every tag, and one for every other command.
 */
static_assert(sizeof kCommands / sizeof kCommands[0] == kCommandCount + 1,
              "the command table has a row for every command and the null "
              "row");

/* The HTML5 set: the forms of each tag's kind, in the order of tags5.def. */
const Command kHtml5Commands[] = {
#define KELTO_TAG5(tag, kind) KELTO_FORMS5(KELTO_ELEMENT_ROW, tag, kind)
#include "../markup/tags5.def"
#undef KELTO_TAG5
    {nullptr, nullptr, nullptr, nullptr, 0},
};
static_assert(sizeof kHtml5Commands / sizeof kHtml5Commands[0] ==
                  kHtml5CommandCount + 1,
              "the HTML5 table has a row for every command and the null row");

#undef KELTO_ELEMENT_ROW

} // namespace kelto::init
