// Pointing the build settings at one service address (the loopback service the executable starts,
// or one named on its command line). Values only; any thread.
#pragma once

#include "Classes/API/BuildSettings.h"

#include <string>

namespace vantle {

// Every host that is an address (http:// or https://) becomes `baseURL`, in the named members
// and in `values`; plain host names (the application store's) are left alone.
void pointAtService(BuildSettings& settings, const std::string& baseURL);

} // namespace vantle
