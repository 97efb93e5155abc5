// vantle: the application's executable. For now it reports its version and where its data lives.
#include "Platform/Foundation/Files.h"

#include <iostream>

int main() {
    std::cout << "Vantle " << VANTLE_VERSION << "\n"
              << "app home: " << fnd::AppHome::root().string() << "\n";
    return 0;
}
