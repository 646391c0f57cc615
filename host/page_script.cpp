/*
 * Builds the JavaScript that links a page to the host, and tells which link schemes may leave the
 * app. pageScript() wraps everything in one function so that its names stay out of the page's
 * global scope: first the origin guard, then the secret, the platform's transport and the fixed
 * body.
 */
#include "host/page_script.hpp"

#include "core/common/json.hpp"

namespace kavro::host {
namespace {

// Relies on `secret` and `post` being defined before it in the same function; it is not a complete
// script by itself.
constexpr std::string_view kBody = R"JS(
  const define = (name, value) =>
    Object.defineProperty(window, name, { value, writable: false, configurable: false });
  define("kavroSession", secret);

  const invoke = (name, args) =>
    post({ secret, kind: "invoke", name: String(name), args: args === undefined ? null : args })
      .then((reply) =>
        reply && reply.ok === true
          ? reply.value
          : Promise.reject(
              reply && typeof reply.refusal === "string" ? reply.refusal : "The command failed.",
            ),
      );
  define("kavroNative", Object.freeze({ invoke }));

  // Links that leave the app: primary button, no Meta or Alt, target _blank or Ctrl/Shift held,
  // and a web, mail or telephone address. Runs after the page's own handlers (bubbling phase on
  // the window) so a click they cancelled is left alone.
  window.addEventListener("click", (event) => {
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
    const start = event.target instanceof Element ? event.target : null;
    const link = start && start.closest("a[href], area[href]");
    if (!link) return;
    const blank = (link.getAttribute("target") || "").toLowerCase() === "_blank";
    if (!blank && !event.ctrlKey && !event.shiftKey) return;
    let address;
    try {
      address = new URL(link.getAttribute("href"), document.baseURI);
    } catch {
      return;
    }
    if (!["http:", "https:", "mailto:", "tel:"].includes(address.protocol)) return;
    event.preventDefault();
    post({ secret, kind: "link", url: address.href }).catch(() => {});
  });

  const painted = () =>
    requestAnimationFrame(() =>
      requestAnimationFrame(() => post({ secret, kind: "painted" }).catch(() => {})),
    );
  if (document.readyState === "loading") {
    document.addEventListener("DOMContentLoaded", painted, { once: true });
  } else {
    painted();
  }
)JS";

}  // namespace

std::string pageScript(const std::vector<std::string>& origins, std::string_view secret,
                       std::string_view transport) {
  // JSON text doubles as a JavaScript literal, so quotes and backslashes in the values are
  // escaped: two origins a and b become ["a","b"].
  const std::string originList = Json(origins).dump();
  const std::string secretText = Json(std::string(secret)).dump();
  std::string script = "(() => {\n  \"use strict\";\n";
  // The guard returns before anything is defined, so a nested frame or another origin gets neither
  // global.
  script += "  if (window.top !== window || !" + originList +
            ".includes(window.location.origin)) return;\n";
  script += "  const secret = " + secretText + ";\n";
  // Must precede the body, which may call `post` at once if the document has already loaded.
  script += std::string(transport);
  script += kBody;
  script += "})();\n";
  return script;
}

bool isExternalLinkScheme(std::string_view uri) {
  for (std::string_view scheme : {"http:", "https:", "mailto:", "tel:"}) {
    if (uri.size() >= scheme.size()) {
      bool same = true;
      for (std::size_t i = 0; i < scheme.size() && same; ++i) {
        char c = uri[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        same = c == scheme[i];
      }
      if (same) return true;
    }
  }
  return false;
}

}  // namespace kavro::host
