#pragma once
// Event deliveries a page has run but not finished with: a listener handed
// the event to work that ends later (a terminal's emulator parses its output
// in slices), so a sender waiting on the delivery waits for that work too.
// A page that goes away (reload, crash) finishes all of its own.
#include <cstdint>
#include <functional>
#include <string>

namespace trovik::platform {

// Notes `finish` under a new ticket for the page of `webview`.
std::uint64_t hold_delivery(const std::string& webview, std::function<void()> finish);
// Runs the ticket's `finish` once; an unknown or finished ticket does nothing.
void finish_delivery(std::uint64_t ticket);
// Finishes every ticket of that page.
void finish_page_deliveries(const std::string& webview);

}  // namespace trovik::platform
