/*
 * Turns a load failure, or a page that kept crashing, into a self-contained HTML page. page_kind
 * first reduces the platform's failure to a page kind. With that kind and the remaining ShellPage
 * fields filled in, shell_page_html picks the wording, escapes the outside texts and joins the
 * pieces into one string. The functions keep no state between calls, so the result depends on the
 * arguments alone.
 */
#include "shell/shell_pages.h"

namespace tavorin::shell {

namespace {

using Problem = platform::LoadFailure::TlsProblem;

// The two fields follow different rules: heading is plain text that shell_page_html escapes, while
// body is inserted as it stands, so whatever goes into body must already be escaped.
struct Words {
  std::string heading;
  std::string body;
};

// What happened, in the user's words. `host` and `app` arrive escaped.
Words words_for(const ShellPage& page, const std::string& host, const std::string& app) {
  using Kind = ShellPage::Kind;
  switch (page.kind) {
    case Kind::Offline:
      return {"You are offline", app + " cannot reach " + host +
                                     " because this computer is not connected to a network."};
    case Kind::NoSuchHost:
      return {"The server cannot be found",
              app + " cannot find the server " + host +
                  ". The network may be down, or its name service may not be answering."};
    case Kind::Unreachable:
      return {"The server cannot be reached",
              app + " could not connect to " + host + ". The server may be down or restarting."};
    case Kind::TimedOut:
      return {"The server took too long to answer",
              host + " did not answer in time. The server or the network may be busy."};
    // The text ends in a colon because shell_page_html puts the list of certificate problems right
    // after it.
    case Kind::Tls:
      return {"The connection is not secure",
              app + " did not load the page because the certificate of " + host +
                  " cannot be trusted:"};
    case Kind::Handshake:
      return {"The secure connection failed",
              app + " could not set up a secure connection with " + host +
                  ": the handshake that opens every secure connection did not complete. The "
                  "server may be restarting, or it and this computer may not agree on how to "
                  "encrypt, or something on the network may be cutting the connection."};
    case Kind::Crashed:
      return {"The page stopped unexpectedly",
              "The page ended unexpectedly several times in a row, so " + app +
                  " stopped reloading it."};
    // Leaves the switch for the general wording below. Without a default label, a compiler that
    // checks enum switches can point out a kind added later but not handled here.
    case Kind::Other:
      break;
  }
  return {"The page could not be loaded",
          "Something went wrong while the page was loaded from " + host + "."};
}

// Gives one list item that completes the Tls sentence, so it starts in lower case and has no full
// stop. The result goes into the page unescaped, so host must arrive escaped.
std::string problem_text(Problem problem, const std::string& host) {
  switch (problem) {
    case Problem::UnknownIssuer:
      return "it was issued by an authority that this computer does not trust";
    case Problem::WrongHost:
      return "it was issued for another site, not for " + host;
    case Problem::NotYetValid:
      return "it is not valid yet (is the computer's date right?)";
    case Problem::Expired:
      return "it has expired (is the computer's date right?)";
    case Problem::Revoked:
      return "it has been revoked by its issuer";
    case Problem::Insecure:
      return "it relies on an algorithm that is no longer safe";
    case Problem::Other:
      break;
  }
  return "it failed a check that the system does not name";
}

// No script, no request of any kind: a page that only says what happened.
// Its one link goes back to the page that failed.
constexpr const char* kPolicy =
    "default-src 'none'; style-src 'unsafe-inline'; form-action 'none'; base-uri 'none'";

// Inserted into the style element unescaped. It takes effect only because kPolicy allows inline
// styles.
constexpr const char* kStyle = R"css(
:root { color-scheme: light dark; --bg: #f6f5f4; --fg: #241f31; --muted: #5e5c64;
        --accent: #1c71d8; --accent-fg: #ffffff; }
@media (prefers-color-scheme: dark) {
  :root { --bg: #242424; --fg: #f6f5f4; --muted: #c0bfbc; --accent: #78aeed; --accent-fg: #12121a; }
}
html, body { height: 100%; margin: 0; }
body { display: flex; align-items: center; justify-content: center; background: var(--bg);
       color: var(--fg); font: 15px/1.5 system-ui, sans-serif; }
main { max-width: 34em; padding: 2em; }
h1 { font-size: 1.6em; font-weight: 600; margin: 0 0 0.6em; }
p, ul { color: var(--muted); margin: 0 0 1em; }
a.button { display: inline-block; margin-top: 0.5em; padding: 0.5em 1.4em; border-radius: 6px;
           background: var(--accent); color: var(--accent-fg); text-decoration: none;
           font-weight: 600; }
a.button:focus-visible { outline: 2px solid var(--fg); outline-offset: 2px; }
)css";

}  // namespace

// Crashed is never returned here, as no load failure maps to it; the code that builds the
// ShellPage has to set it.
ShellPage::Kind page_kind(const platform::LoadFailure& failure) {
  using F = platform::LoadFailure::Kind;
  using K = ShellPage::Kind;
  switch (failure.kind) {
    case F::NoSuchHost:
      return failure.network_available ? K::NoSuchHost : K::Offline;
    case F::Unreachable:
      return failure.network_available ? K::Unreachable : K::Offline;
    // Unlike the two cases above, a timeout stays TimedOut even when network_available is false.
    case F::TimedOut:
      return K::TimedOut;
    case F::Tls:
      return K::Tls;
    case F::Handshake:
      return K::Handshake;
    case F::Other:
      break;
  }
  return K::Other;
}

// Works in a single pass, so the ampersands it writes are not escaped again: a<b&c becomes
// a&lt;b&amp;c. A second call on that result would turn &lt; into &amp;lt;, so each text must be
// escaped exactly once. Bytes of multi-byte UTF-8 characters match no case and pass through
// unchanged.
std::string escape_html(std::string_view text) {
  std::string out;
  // Only a lower bound, since each replacement is longer than the character it stands for.
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string shell_page_html(const ShellPage& page) {
  // Escaped once here, before words_for and problem_text build on it. An empty host falls back to
  // a phrase that reads as part of a sentence, as in "could not connect to the server".
  const std::string host = escape_html(page.host.empty() ? "the server" : page.host);
  const std::string app = escape_html(page.app_name);
  const Words words = words_for(page, host, app);
  std::string html;
  html += "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\">";
  // The policy has to come before the style element, because a policy given in a meta element
  // governs only the content that follows it.
  html += "<meta http-equiv=\"Content-Security-Policy\" content=\"";
  html += kPolicy;
  html += "\"><meta name=\"referrer\" content=\"no-referrer\">";
  html += "<meta name=\"color-scheme\" content=\"light dark\">";
  html += "<title>" + escape_html(words.heading) + "</title><style>";
  html += kStyle;
  html += "</style></head><body><main>";
  html += "<h1>" + escape_html(words.heading) + "</h1>";
  // Not escaped here: host and app inside the body already are, and a second pass would show the
  // character references as text.
  html += "<p>" + words.body + "</p>";
  // tls_problems is read for this kind only; other kinds ignore whatever it holds.
  if (page.kind == ShellPage::Kind::Tls) {
    html += "<ul>";
    for (Problem problem : page.tls_problems)
      html += "<li>" + problem_text(problem, host) + "</li>";
    html +=
        "</ul><p>Nothing was sent to the site. It cannot be opened until its certificate is "
        "put right.</p>";
  }
  // Depends on the flag alone, not on the kind, so the caller decides whether the promise of
  // another attempt is true.
  if (page.retrying)
    html += "<p>" + app + " tries again by itself and shows the page as soon as it loads.</p>";
  const char* button = page.kind == ShellPage::Kind::Crashed ? "Reload" : "Try Again";
  // Escaping keeps a quote in the URL from ending the attribute, and turns & in a query into
  // &amp;, which the HTML parser reads back as &. It does not check the scheme, so limiting that
  // is up to whoever fills in url.
  html += "<a class=\"button\" role=\"button\" href=\"" + escape_html(page.url) + "\">" + button +
          "</a>";
  html += "</main></body></html>\n";
  return html;
}

}  // namespace tavorin::shell
