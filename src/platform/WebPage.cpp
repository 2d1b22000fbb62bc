/*
 * Holds the one factory that setFactory() stores and create() calls; until one is set, create()
 * returns null.
 */
#include "platform/WebPage.h"

namespace platform {

namespace {
WebPage::Factory& factory()
{
    static WebPage::Factory f;
    return f;
}
} // namespace

void WebPage::setFactory(Factory f) { factory() = std::move(f); }
bool WebPage::available() { return bool(factory()); }
std::unique_ptr<WebPage> WebPage::create() { return factory() ? factory()() : nullptr; }

} // namespace platform
