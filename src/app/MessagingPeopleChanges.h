#pragma once
// Hands the conversations list the contact and presence changes it reloads its rows on.
namespace app {

void installMessagingPeopleChanges();

} // namespace app
