// How an asked text meets the head words of a dictionary: the key under which a head word is found
// regardless of case, and the order in which the head words sharing that key are offered. Pure; any
// thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// Unicode case folding (ICU, full folding) of the canonically decomposed word, recomposed. "École",
// "ÉCOLE" and "école" share one key, and so do "Straße" and "STRASSE"; "İstanbul" shares the key of
// "istanbul" (the dot of a capital İ adds nothing to a dotted i); accents and other letters are
// never dropped.
std::string foldedWordKey(std::string_view word);

// Simple (one code point to one code point) lower case: "MAßE" is "maße", "İstanbul" "istanbul".
std::string simpleLowerCase(std::string_view word);

// Where a head word that shares the asked text's key stands among its case twins (lower first):
// 0 written exactly as asked; then, among head words whose simple lower case equals the asked
// text's, 1 an all-lower-case head word, 2 one differing from the asked text only in the case of
// its first letter, 3 any other case variant; then 4 to 6, the same order among head words that
// meet the asked text only through full folding ("Masse" for "MAßE" where "Maße" is 1 to 3).
// Long-pressing "It" at the start of a sentence thus gives "it" before "IT".
int caseTwinRank(std::string_view headWord, std::string_view asked);

// Whether a head word is written as the asked text is: exactly, or, for a text that starts with a
// capital (the first word of a sentence), as the text with that first letter in lower case.
bool matchesInCase(std::string_view headWord, std::string_view asked);

// Whether the text's only capital is its first letter ("Apples", "Doctors", "Ice creams"), as a
// word that opens a sentence is written; "Apple Inc", "USA" and "apples" are not.
bool capitalisedOnlyAtStart(std::string_view text);

// The owner a possessive names: the text without its ending "'s" ("China's", or "China’s" with the
// typographic apostrophe) or, after a final "s", without the apostrophe alone ("Congress'"); an "S"
// in capitals as well. nullopt when the text has no such ending after a word character.
std::optional<std::string> possessiveOwner(std::string_view text);
