/*
 * escape.h --
 *
 *     Pure operations behind kelto::escape and kelto::attributes: measuring
 *     and writing a text with the characters that markup gives a meaning
 *     replaced by references, refusing the characters that XML cannot carry,
 *     and telling an XML name.  They work on Tcl's internal form of a string
 *     (UTF-8, with NUL as the two bytes C0 80 and, in Tcl 8, a character
 *     beyond U+FFFF as a pair of surrogates of three bytes each) and touch
 *     no Tcl.
 */

#ifndef KELTO_MARKUP_ESCAPE_H
#define KELTO_MARKUP_ESCAPE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kelto::markup {

/*
 * Where the escaped text goes.  Both replace & < > " ' by &amp; &lt; &gt;
 * &quot; &#39;.  An attribute value also has tab, line feed and carriage
 * return replaced by &#9; &#10; &#13;, which a parser would otherwise turn
 * into blanks.
 */
enum class Context { Text, Attribute };

struct Measure {
    bool refused;          /* the text holds a character XML cannot carry */
    std::uint64_t length;  /* the escaped length, when not refused */
    std::size_t offset;    /* byte offset of the first refused character */
    std::uint32_t code;    /* its code point (0 for Tcl's C0 80) */
};

/*
 * Measures text escaped for context, or finds the first character that XML
 * 1.0 cannot carry: a control character other than tab, line feed and
 * carriage return, U+FFFE, U+FFFF, or a surrogate that is not one of a
 * pair.  length equals text.size() when nothing needs replacing.  A byte
 * that does not begin a well-formed sequence is, as for Tcl, a character
 * of its own and passes.
 */
Measure measure_escaped(std::string_view text, Context context) noexcept;

/*
 * How many times as long as a text its escaped form can be: the longest
 * reference, &quot;, is six bytes.
 */
inline constexpr std::size_t kMaxGrowth = 6;

/*
 * What write_escaped may store beyond the end of what it writes: runs and
 * references are moved a block at a time, past their ends, and the bytes
 * after them written again.  The bytes there are left undefined.
 */
inline constexpr std::size_t kWriteSlack = 64;

/*
 * Writes text escaped for context to out and returns the end of what it
 * wrote.  The text has been measured without a refusal (or is a piece of
 * such a text: writing replaces single ASCII bytes only, so the pieces of
 * a text, however it is cut, are written as the whole is), and out has
 * room for the measured length and kWriteSlack bytes more.
 */
char *write_escaped(char *out, std::string_view text,
                    Context context) noexcept;

/* What escape_some did. */
struct Escaped {
    std::size_t read;  /* the bytes of the text escaped and checked */
    char *out;         /* the end of what was written */
    Measure refusal;   /* refused: the first character XML cannot carry */
};

/*
 * The room that escape_some always makes progress in: with at least this
 * much before limit it escapes some of the text, or all of it.
 */
inline constexpr std::size_t kEscapeRoom = 1024;

/*
 * What the caller knows of how much of a text is to be replaced: Some
 * when it does not know, Few when most blocks of 64 bytes have nothing
 * (the loops then look at two blocks at once first).  Either gives the
 * same bytes.
 */
enum class Expect { Some, Few };

/*
 * Escapes text for context to out and checks it in the same pass, as far
 * as it surely fits before limit (out has kWriteSlack bytes more beyond
 * limit, and the bytes there are left undefined): it stops at the first
 * character XML cannot carry (refusal, its offset in text), at the end of
 * the text, or where what is left of the room may not hold the next
 * piece (read tells how far it got; all of text when it fits in
 * kMaxGrowth times its length).  What it wrote before a refusal is the
 * text's escaped form up to there.
 */
Escaped escape_some(char *out, char *limit, std::string_view text,
                    Context context, Expect expect = Expect::Some) noexcept;

/*
 * The length of the run at the start of text that escaping copies as it
 * is and that holds no byte to look at: all of it when the text needs
 * no reference and holds none of the lead bytes that may begin a
 * character XML cannot carry.
 */
std::size_t plain_prefix(std::string_view text, Context context) noexcept;

/*
 * Whether name is an XML name: a name start character (letter, "_", ":"
 * and the other ranges of XML 1.0) followed by name characters (also
 * digits, "-", ".", U+00B7 and the combining ranges).
 */
bool is_xml_name(std::string_view name) noexcept;

/*
 * The bytes that -replace writes for a character XML cannot carry:
 * U+FFFD, the replacement character.
 */
inline constexpr char kReplacement[] = "\xEF\xBF\xBD";
inline constexpr std::size_t kReplacementLength = sizeof kReplacement - 1;

/* Writes the replacement at out; returns its end. */
inline char *put_replacement(char *out) noexcept {
    for (std::size_t i = 0; i < kReplacementLength; ++i) {
        out[i] = kReplacement[i];
    }
    return out + kReplacementLength;
}

/*
 * How many bytes the character XML cannot carry at offset at of text
 * takes: a control byte, Tcl's NUL (C0 80), or the three bytes of a lone
 * surrogate, U+FFFE or U+FFFF.
 */
inline std::size_t refused_length(std::string_view text,
                                  std::size_t at) noexcept {
    const unsigned char lead = static_cast<unsigned char>(text[at]);
    return lead == 0xC0 ? 2 : lead >= 0xE0 ? 3 : 1;
}

/*
 * The text with each character that XML cannot carry replaced by U+FFFD,
 * the replacement character, for the commands' -replace: first is the
 * refusal that measure_escaped gave for text (in either context).  The
 * result measures without one.
 */
std::string replace_refused(std::string_view text, const Measure &first);

} // namespace kelto::markup

#endif
