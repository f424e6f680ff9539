/*
 * procedures.cpp --
 *
 *     The templates of the generated element procedures (procedures.h).
 *     A template holds the texts around the element name and the GenElem
 *     mode; the mode's number comes from genelem_modes.h.
 */

#include "procedures.h"

#include "genelem_modes.h"

namespace kelto::defpkg {

namespace {

/*
 * One procedure, written as head, the element name, parameters, "GenElem ",
 * the mode's number, " ", the element name again and tail.
 */
struct Template {
    std::string_view head;        /* "proc" and the name up to the element's */
    std::string_view parameters;  /* the rest of the name, the parameters */
    GenElemMode mode;
    std::string_view tail;        /* the rest of the body */
};

constexpr Template kEmptyTemplates[] = {
    {"\nproc __", " {{s {}}}  {", GenElemMode::WriteEmpty, " \"$s\"}"},
    {"\nproc __", "_ {{s {}}} {", GenElemMode::ReturnEmpty, " \"$s\"}"},
};

constexpr Template kContentTemplates[] = {
    {"\nproc _", " {{s {}}} {", GenElemMode::WriteStart, " \"$s\"}"},
    {"\nproc ", "_ {} {", GenElemMode::WriteEnd, "}"},
    {"\nproc _", "_ {{s1 {}} {s2 {}}} {", GenElemMode::ReturnWhole,
     " \"$s1\" \"$s2\"}"},
};

void put(stream::Writer &w, std::string_view text) noexcept {
    w.put(text.data(), text.size());
}

template <std::size_t N>
void write_templates(stream::Writer &w, const Template (&templates)[N],
                     std::string_view word) noexcept {
    for (const Template &t : templates) {
        put(w, t.head);
        put(w, word);
        put(w, t.parameters);
        put(w, "GenElem ");
        put(w, mode_word(t.mode));
        put(w, " ");
        put(w, word);
        put(w, t.tail);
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
