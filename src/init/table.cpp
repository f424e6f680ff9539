/*
 * table.cpp --
 *
 *     The command table, derived row by row from the tag list, the forms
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

/* Whether the tags are in ascending byte order, each once. */
constexpr bool tags_ascend() {
    for (std::size_t i = 1; i < kTagCount; ++i) {
        if (!(std::string_view(kTags[i - 1]) < std::string_view(kTags[i]))) {
            return false;
        }
    }
    return true;
}
static_assert(tags_ascend(),
              "tags.def lists every tag once, in ascending byte order");

} // namespace

const Command kCommands[] = {
#define KELTO_ELEMENT_ROW(form, t, steps, upper, prefix, suffix, limit,     \
                          bare)                                              \
    {KELTO_ELEMENT_NAME(t, prefix, suffix),                                  \
     cmd::KELTO_ELEMENT_HANDLER(form, t),                                    \
     KELTO_ELEMENT_SYMBOL(t, prefix, suffix), nullptr, limit},
#define KELTO_TAG(tag, TAG, steps)                                           \
    KELTO_BOTH_CASES(KELTO_ELEMENT_ROW, tag, TAG, steps)
#include "../markup/tags.def"
#undef KELTO_TAG
#undef KELTO_ELEMENT_ROW
#define KELTO_COMMAND(cxx, name, limit, usage)                               \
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

} // namespace kelto::init
