/*
 * procedures.cpp --
 *
 *     The templates of the generated element procedures (procedures.h).
 */

#include "procedures.h"

namespace kelto::defpkg {

namespace {

/* One procedure template: the texts around the two element names. */
struct Template {
    std::string_view head;
    std::string_view middle;
    std::string_view tail;
};

constexpr Template kEmptyTemplates[] = {
    {"\nproc __", " {{s {}}}  {GenElem 0 ", " \"$s\"}"},
    {"\nproc __", "_ {{s {}}} {GenElem 1 ", " \"$s\"}"},
};

constexpr Template kContentTemplates[] = {
    {"\nproc _", " {{s {}}} {GenElem 2 ", " \"$s\"}"},
    {"\nproc ", "_ {} {GenElem 3 ", "}"},
    {"\nproc _", "_ {{s1 {}} {s2 {}}} {GenElem 4 ", " \"$s1\" \"$s2\"}"},
};

template <std::size_t N>
void write_templates(stream::Writer &w, const Template (&templates)[N],
                     std::string_view name) noexcept {
    for (const Template &t : templates) {
        w.put(t.head.data(), t.head.size());
        w.put(name.data(), name.size());
        w.put(t.middle.data(), t.middle.size());
        w.put(name.data(), name.size());
        w.put(t.tail.data(), t.tail.size());
    }
}

} // namespace

void write_procedures(stream::Writer &w, std::string_view word,
                      bool empty_model) noexcept {
    if (empty_model) {
        write_templates(w, kEmptyTemplates, word);
    } else {
        write_templates(w, kContentTemplates, word);
    }
}

} // namespace kelto::defpkg
