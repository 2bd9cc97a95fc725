// Texts shared by the reading tools' dialogues.
#pragma once

namespace romtools::texts {

inline constexpr const char* powerOffWarning = " ATTENTION ! LE +5V DOIT ETRE COUPE ! ";
inline constexpr const char* connectToRead = "CONNECTER LA MEMOIRE A LIRE, puis presser ENTER";
inline constexpr const char* applyPower = " APPLIQUER LE +5V, puis presser ENTER ";
inline constexpr const char* switchOff = " COUPER LE +5V ";
inline constexpr const char* removeMemory = " puis retirer la m\xC3\xA9moire ";
inline constexpr const char* pressToLeave = " TAPER ENTER POUR SORTIR DU PROGRAMME ";
// Sizes the reading tools accept (k-octets); others are refused and asked again.
inline constexpr int maxSizeKb = 32;
inline constexpr const char* sizeRefused = " TAILLE ENTRE 0 ET 32 k-octets SVP ";

}  // namespace romtools::texts
