/*
 * url.h --
 *
 *     What kelto::attributes knows of the attributes that a browser reads
 *     as a URL, as script or as style: which names they have, and whether
 *     a URL value names a scheme that may be written.  A value is judged
 *     as a browser reads it: leading and trailing control characters and
 *     blanks ignored, tab, line feed and carriage return removed wherever
 *     they stand, the scheme's letters in either case.  Touches no Tcl.
 */

#ifndef KELTO_MARKUP_URL_H
#define KELTO_MARKUP_URL_H

#include <string>
#include <string_view>
#include <vector>

namespace kelto::markup {

/* How a browser reads an attribute's value. */
enum class UrlKind {
    None,    /* as text */
    Url,     /* as one URL */
    Image,   /* as one URL of an image: src, poster */
    Srcset,  /* as candidates of images, each a URL and its descriptors */
    UrlList, /* as URLs separated by blanks: ping */
    Code     /* as script or style: on..., style, srcdoc */
};

/* The kind of the attribute name, its letters in either case. */
UrlKind url_kind(std::string_view name) noexcept;

/*
 * Why a value was refused: the scheme as a browser reads it (in lower
 * case), and for a data URL refused for what it holds, its media type
 * (in lower case too).  An empty scheme: not refused.
 */
struct UrlRefusal {
    std::string scheme;
    std::string type;
};

/*
 * Judges the value of an attribute of kind (not None or Code).  A URL
 * without a scheme (a path, "//host/...", "?query", "#fragment") passes;
 * one with a scheme passes when it is http, https, mailto or tel, or one
 * of more (lower-case names), and a data URL when the kind is an image's
 * and its type is image/png, image/gif, image/jpeg, image/webp or
 * image/avif.  Returns the first refusal, or an empty scheme.
 */
UrlRefusal judge_urls(std::string_view value, UrlKind kind,
                      const std::vector<std::string> &more);

/*
 * Whether name is a URL scheme: a letter, then letters, digits, "+", "-"
 * and ".".
 */
bool is_scheme_name(std::string_view name) noexcept;

} // namespace kelto::markup

#endif
