/*
 * url.cpp --
 *
 *     The attribute names that a browser reads as URLs, script or style,
 *     and the reading of a URL's scheme as the URL standard has a browser
 *     read it, for kelto::attributes.
 */

#include "url.h"

#include <algorithm>

namespace kelto::markup {

namespace {

constexpr char lower(char c) noexcept {
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

constexpr bool is_alpha(char c) noexcept {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

constexpr bool is_digit(char c) noexcept { return c >= '0' && c <= '9'; }

/* What the URL parser removes wherever it stands. */
constexpr bool is_tab_or_newline(char c) noexcept {
    return c == '\t' || c == '\n' || c == '\r';
}

/* The ASCII whitespace of HTML, which separates srcset and ping items. */
constexpr bool is_html_space(char c) noexcept {
    return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

/* Whether a and b are the same ASCII text, letters in either case. */
bool equal_folded(std::string_view a, std::string_view b) noexcept {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (lower(a[i]) != lower(b[i])) {
            return false;
        }
    }
    return true;
}

struct Named {
    std::string_view name;
    UrlKind kind;
};

/*
 * The attributes of a URL, script or style, but those of on..., by their
 * first letter: most names begin with another.
 */
constexpr Named kNamedA[] = {{"action", UrlKind::Url}};
constexpr Named kNamedB[] = {{"background", UrlKind::Url}};
constexpr Named kNamedC[] = {{"cite", UrlKind::Url},
                             {"codebase", UrlKind::Url}};
constexpr Named kNamedD[] = {{"data", UrlKind::Url}};
constexpr Named kNamedF[] = {{"formaction", UrlKind::Url}};
constexpr Named kNamedH[] = {{"href", UrlKind::Url}};
constexpr Named kNamedI[] = {{"icon", UrlKind::Url}};
constexpr Named kNamedL[] = {{"longdesc", UrlKind::Url}};
constexpr Named kNamedM[] = {{"manifest", UrlKind::Url}};
constexpr Named kNamedP[] = {{"ping", UrlKind::UrlList},
                             {"poster", UrlKind::Image}};
constexpr Named kNamedS[] = {{"src", UrlKind::Image},
                             {"srcdoc", UrlKind::Code},
                             {"srcset", UrlKind::Srcset},
                             {"style", UrlKind::Code}};
constexpr Named kNamedU[] = {{"usemap", UrlKind::Url}};
constexpr Named kNamedX[] = {{"xlink:href", UrlKind::Url},
                             {"xml:base", UrlKind::Url}};

/* The named attribute among those of one first letter. */
template <std::size_t N>
UrlKind kind_among(std::string_view name, const Named (&named)[N]) noexcept {
    for (const Named &n : named) {
        if (equal_folded(name, n.name)) {
            return n.kind;
        }
    }
    return UrlKind::None;
}

/* The schemes that need no -schemes. */
constexpr std::string_view kSafeSchemes[] = {"http", "https", "mailto",
                                             "tel"};

/* The media types of a data URL that an image attribute may hold. */
constexpr std::string_view kImageTypes[] = {"image/png", "image/gif",
                                            "image/jpeg", "image/webp",
                                            "image/avif"};

/*
 * Judges one URL: its scheme, read past leading control characters and
 * blanks and through tabs and line ends, and for a data URL where images
 * may stand, its media type.
 */
UrlRefusal judge_url(std::string_view url, bool image,
                     const std::vector<std::string> &more) {
    std::size_t i = 0;
    const std::size_t n = url.size();
    while (i < n && static_cast<unsigned char>(url[i]) <= 0x20) {
        ++i;
    }
    std::string scheme;
    for (;; ++i) {
        while (i < n && is_tab_or_newline(url[i])) {
            ++i;
        }
        if (i == n) {
            return {};
        }
        const char c = url[i];
        if (c == ':' && !scheme.empty()) {
            break;
        }
        if (!(is_alpha(c) ||
              (!scheme.empty() &&
               (is_digit(c) || c == '+' || c == '-' || c == '.')))) {
            /* No scheme: a path, a query or a fragment. */
            return {};
        }
        scheme += lower(c);
    }
    if (std::find(std::begin(kSafeSchemes), std::end(kSafeSchemes),
                  scheme) != std::end(kSafeSchemes) ||
        std::find(more.begin(), more.end(), scheme) != more.end()) {
        return {};
    }
    if (scheme == "data" && image) {
        /* The media type runs to the parameters or the data. */
        std::string type;
        for (++i; i < n && url[i] != ';' && url[i] != ','; ++i) {
            if (!is_tab_or_newline(url[i])) {
                type += lower(url[i]);
            }
        }
        const auto first = type.find_first_not_of(" \f");
        type = first == std::string::npos
                   ? std::string()
                   : type.substr(first, type.find_last_not_of(" \f") + 1 -
                                            first);
        if (std::find(std::begin(kImageTypes), std::end(kImageTypes),
                      type) != std::end(kImageTypes)) {
            return {};
        }
        return {std::move(scheme), std::move(type)};
    }
    return {std::move(scheme), {}};
}

/*
 * Judges each candidate of a srcset value, split as a browser splits it:
 * a URL runs to the next blank (trailing commas are not its own), and its
 * descriptors to the next comma outside parentheses.
 */
UrlRefusal judge_srcset(std::string_view value,
                        const std::vector<std::string> &more) {
    std::size_t i = 0;
    const std::size_t n = value.size();
    for (;;) {
        while (i < n && (is_html_space(value[i]) || value[i] == ',')) {
            ++i;
        }
        if (i == n) {
            return {};
        }
        const std::size_t start = i;
        while (i < n && !is_html_space(value[i])) {
            ++i;
        }
        std::string_view url = value.substr(start, i - start);
        const bool commas = url.back() == ',';
        while (!url.empty() && url.back() == ',') {
            url.remove_suffix(1);
        }
        UrlRefusal r = judge_url(url, true, more);
        if (!r.scheme.empty()) {
            return r;
        }
        if (commas) {
            continue;
        }
        enum { kIn, kParens, kAfter } state = kIn;
        while (i < n && is_html_space(value[i])) {
            ++i;
        }
        while (i < n) {
            const char c = value[i];
            if (state == kIn) {
                ++i;
                if (c == ',') {
                    break;
                }
                state = is_html_space(c) ? kAfter : c == '(' ? kParens : kIn;
            } else if (state == kParens) {
                ++i;
                if (c == ')') {
                    state = kIn;
                }
            } else if (is_html_space(c)) {
                ++i;
            } else {
                state = kIn;
            }
        }
    }
}

} // namespace

UrlKind url_kind(std::string_view name) noexcept {
    if (name.empty()) {
        return UrlKind::None;
    }
    UrlKind kind = UrlKind::None;
    switch (lower(name[0])) {
    case 'a': kind = kind_among(name, kNamedA); break;
    case 'b': kind = kind_among(name, kNamedB); break;
    case 'c': kind = kind_among(name, kNamedC); break;
    case 'd': kind = kind_among(name, kNamedD); break;
    case 'f': kind = kind_among(name, kNamedF); break;
    case 'h': kind = kind_among(name, kNamedH); break;
    case 'i': kind = kind_among(name, kNamedI); break;
    case 'l': kind = kind_among(name, kNamedL); break;
    case 'm': kind = kind_among(name, kNamedM); break;
    case 'o':
        if (name.size() >= 2 && lower(name[1]) == 'n') {
            return UrlKind::Code;
        }
        break;
    case 'p': kind = kind_among(name, kNamedP); break;
    case 's': kind = kind_among(name, kNamedS); break;
    case 'u': kind = kind_among(name, kNamedU); break;
    case 'x': kind = kind_among(name, kNamedX); break;
    default: break;
    }
    if (kind != UrlKind::None) {
        return kind;
    }
    /* A link of any namespace prefix: svg:href, as xlink:href. */
    if (name.size() >= 6) {
        const std::size_t colon = name.rfind(':');
        if (colon != std::string_view::npos &&
            equal_folded(name.substr(colon + 1), "href")) {
            return UrlKind::Url;
        }
    }
    return UrlKind::None;
}

UrlRefusal judge_urls(std::string_view value, UrlKind kind,
                      const std::vector<std::string> &more) {
    switch (kind) {
    case UrlKind::Url:
        return judge_url(value, false, more);
    case UrlKind::Image:
        return judge_url(value, true, more);
    case UrlKind::Srcset:
        return judge_srcset(value, more);
    case UrlKind::UrlList:
        for (std::size_t i = 0; i < value.size();) {
            while (i < value.size() && is_html_space(value[i])) {
                ++i;
            }
            const std::size_t start = i;
            while (i < value.size() && !is_html_space(value[i])) {
                ++i;
            }
            if (i > start) {
                UrlRefusal r =
                    judge_url(value.substr(start, i - start), false, more);
                if (!r.scheme.empty()) {
                    return r;
                }
            }
        }
        return {};
    case UrlKind::None:
    case UrlKind::Code:
        break;
    }
    return {};
}

bool is_scheme_name(std::string_view name) noexcept {
    if (name.empty() || !is_alpha(name[0])) {
        return false;
    }
    return std::all_of(name.begin() + 1, name.end(), [](char c) {
        return is_alpha(c) || is_digit(c) || c == '+' || c == '-' || c == '.';
    });
}

} // namespace kelto::markup
