#pragma once
// The web engine's SDK header includes the Windows SDK's EventToken.h; mingw-w64 ships the same
// declaration (struct EventRegistrationToken) as lower-case eventtoken.h, which a case-sensitive
// file system does not find under the other name.
#include <eventtoken.h>
