/*
 * Builds the two small HTML pages shown when a browser tab has no valid way in. wayInPage() picks
 * one of two constant text sets and joins it with markup common to both, so the pages differ only
 * in their headings and reasons. Each page says everything twice, in English and then in
 * right-to-left Arabic, and nothing from a request goes into it.
 */
#include "core/server/detail/way_in_pages.hpp"

namespace kavro::server::detail {
namespace {

// The app's dark violet look, written out: the page loads nothing, not even the bundle's styles.
constexpr std::string_view kStyle = R"CSS(
:root { color-scheme: dark; }
body {
  margin: 0; min-height: 100vh; display: grid; place-items: center;
  font-family: 'IBM Plex Sans Arabic', 'Segoe UI', 'Noto Sans Arabic', 'Noto Sans', system-ui, sans-serif;
  background: oklch(0.15 0.03 292); color: oklch(0.97 0.01 300);
}
main {
  max-width: 34rem; margin: 24px; padding: 28px 32px; border-radius: 12px;
  background: oklch(0.19 0.035 294); border: 1px solid oklch(0.68 0.2 304 / 0.38);
}
.brand { margin: 0 0 16px; font-size: 13px; letter-spacing: 0.08em; color: oklch(0.9 0.1 304); }
h1 { margin: 0 0 12px; font-size: 22px; line-height: 1.3; }
p { margin: 0 0 10px; line-height: 1.55; color: oklch(0.78 0.03 300); }
.hint { color: oklch(0.97 0.01 300); }
kbd {
  padding: 1px 6px; border-radius: 6px; border: 1px solid oklch(0.68 0.2 304 / 0.38);
  background: oklch(0.23 0.04 296); font: inherit;
}
section + section { margin-top: 20px; padding-top: 18px; border-top: 1px solid oklch(0.68 0.2 304 / 0.18); }
)CSS";

// The texts go into the page unescaped: they may contain markup, as the Arabic ones do with bdi,
// and a literal < or & would have to be written as an entity.
struct Texts {
  std::string_view title;
  std::string_view why;
  std::string_view titleAr;
  std::string_view whyAr;
};

constexpr Texts kNeedsLink{
    "Open the one-time link",
    "This address opens the interface only in a browser tab that came in through a one-time link "
    "printed in the terminal since KAVRO Desktop Runtime last started.",
    "افتح الرابط الصالح لمرة واحدة",
    "يفتح هذا العنوان الواجهة فقط في علامة تبويب دخلت عبر رابط صالح لمرة واحدة طُبع في الطرفية "
    "منذ آخر تشغيل لـ <bdi>KAVRO Desktop Runtime</bdi>.",
};

constexpr Texts kLinkUsed{
    "This link is not valid or was already used.",
    "Each one-time link opens the interface once.",
    "هذا الرابط غير صالح أو استُخدم من قبل.",
    "كل رابط صالح لمرة واحدة يفتح الواجهة مرة واحدة فقط.",
};

}  // namespace

std::string wayInPage(WayInPage page) {
  // Any value other than kNeedsLink gets the used-link texts, so a new kind of page needs its own
  // case here.
  const Texts& texts = page == WayInPage::kNeedsLink ? kNeedsLink : kLinkUsed;
  std::string html;
  html += "<!doctype html>\n<html lang=\"en\" dir=\"ltr\"><head><meta charset=\"utf-8\">";
  html += "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">";
  html += "<meta name=\"referrer\" content=\"no-referrer\">";
  html += "<title>KAVRO Desktop Runtime</title><style>";
  // Must stay inline: the policy sent with the page allows inline styles and no stylesheet from
  // elsewhere.
  html += kStyle;
  html += "</style></head><body><main>";
  html += "<p class=\"brand\">KAVRO Desktop Runtime</p>";
  html += "<section><h1>";
  html += texts.title;
  html += "</h1><p>";
  html += texts.why;
  html +=
      "</p><p class=\"hint\">Press <kbd>Enter</kbd> in the terminal where KAVRO Desktop Runtime "
      "runs to print a new link, then open that link here.</p></section>";
  // Direction and language are set on this section only, as the document itself is English and
  // left to right.
  html += "<section lang=\"ar\" dir=\"rtl\"><h1>";
  html += texts.titleAr;
  html += "</h1><p>";
  html += texts.whyAr;
  html +=
      "</p><p class=\"hint\">اضغط <kbd>Enter</kbd> في الطرفية التي يعمل فيها "
      "<bdi>KAVRO Desktop Runtime</bdi> ليطبع رابطًا جديدًا، ثم افتح ذلك الرابط هنا.</p></section>";
  html += "</main></body></html>\n";
  return html;
}

}  // namespace kavro::server::detail
