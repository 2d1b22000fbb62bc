#pragma once
// Hands the conversations list the contact and presence changes it reloads its rows on, and the
// group screens the avatar changes they redraw on.
namespace app {

void installMessagingPeopleChanges();

} // namespace app
