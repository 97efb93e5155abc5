list(APPEND CLASSES_SOURCES
  # the service client
  API/BuildSettings.cpp
  API/UIDeviceIdentifierAddition.cpp
  API/VantleAPI.cpp
  # the account store
  API/AppUserAuthentication.cpp
  API/AppUserKeychainTokenStore.cpp
  # the login and binding screens
  API/AccountFormViewController.cpp
  API/AppUserLoginViewController.cpp
  API/AppUserBindingViewController.cpp
  # the web log-in
  API/AppUserAuthWebView.cpp
  API/AppUserAuthViewController.cpp
)
