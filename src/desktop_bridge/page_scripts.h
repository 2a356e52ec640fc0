// Expressions the program hands the agent to run in a page with `scrape
// eval`. Each is one line without single quotes, so it can be quoted whole
// on a shell command line.
#pragma once

#include <string_view>

namespace pw {

// Clicks the first visible link or button that says it downloads or exports
// (by its text, value, label or title) and names what it clicked, or says
// there was none on the page.
inline constexpr std::string_view kClickDownloadButtonScript =
    R"JS((()=>{const b=[...document.querySelectorAll("a,button,[role=button],input[type=submit],input[type=button]")].find(e=>e.offsetParent!==null&&/download|export/i.test([e.textContent,e.value,e.getAttribute("aria-label"),e.getAttribute("title")].join(" ")));if(!b)return "no download button on "+location.href;b.click();return "clicked: "+(b.textContent||b.value||"").trim().slice(0,60)})())JS";

}  // namespace pw
