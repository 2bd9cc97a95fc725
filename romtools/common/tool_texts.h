// Texts shared by the reading tools' dialogues.
#pragma once

namespace romtools::texts {

inline constexpr const char* kPowerOffWarning = " ATTENTION ! LE +5V DOIT ETRE COUPE ! ";
inline constexpr const char* kConnectToRead = "CONNECTER LA MEMOIRE A LIRE, puis presser ENTER";
inline constexpr const char* kApplyPower = " APPLIQUER LE +5V, puis presser ENTER ";
inline constexpr const char* kSwitchOff = " COUPER LE +5V ";
inline constexpr const char* kRemoveMemory = " puis retirer la m\xC3\xA9moire ";
inline constexpr const char* kPressToLeave = " TAPER ENTER POUR SORTIR DU PROGRAMME ";
// Sizes the reading tools accept (k-octets); others are refused and asked again.
inline constexpr int kMaxSizeKb = 32;
inline constexpr const char* kSizeRefused = " TAILLE ENTRE 0 ET 32 k-octets SVP ";

}  // namespace romtools::texts
