#pragma once
// The shell's own pages, shown in the web view in place of a page that did
// not load or kept ending: built into the program, loading nothing, with no
// script, following the system's light or dark appearance.

#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace tavorin::shell {

struct ShellPage {
  enum class Kind { Offline, NoSuchHost, Unreachable, TimedOut, Tls, Handshake, Crashed, Other };
  Kind kind = Kind::Other;
  std::string app_name;  // "Tavorin"
  std::string host;      // the page's host, as the user is told it
  std::string url;       // the URL its button loads (http or https only)
  std::vector<platform::LoadFailure::TlsProblem> tls_problems;  // Tls
  bool retrying = false;                                        // the shell tries again by itself
};

// The page a failure gets. "Offline" only when the system says there is no
// network and the failure is one that a missing network makes (a name that
// does not resolve, a connection that cannot be made). While the system sees
// a network, such a failure is that server's: a VPN or intranet host may be
// out of reach with the rest of the network up.
ShellPage::Kind page_kind(const platform::LoadFailure& failure);

// The page's HTML. Every text from outside (host, URL, name) is escaped;
// its policy lets it load nothing and run no script.
std::string shell_page_html(const ShellPage& page);

// Text and attribute escaping for HTML: & < > " ' as character references.
std::string escape_html(std::string_view text);

}  // namespace tavorin::shell
