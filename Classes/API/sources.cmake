list(APPEND CLASSES_SOURCES
  # the service client
  API/BuildSettings.cpp
  API/UIDeviceIdentifierAddition.cpp
  API/VantleAPI.cpp
  # the account store
  API/AppUserAuthentication.cpp
)
