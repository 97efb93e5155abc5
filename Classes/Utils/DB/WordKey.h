// The key under which a head word is found regardless of case: Unicode case folding (ICU, full
// folding) of the canonically decomposed word, recomposed. "École", "ÉCOLE" and "école" share one
// key, and so do "Straße" and "STRASSE"; accents and other letters are never dropped. Pure; any
// thread.
#pragma once

#include <string>
#include <string_view>

std::string foldedWordKey(std::string_view word);
