#pragma once
// Why the effect pack on offer could not be used: the basic service keeps
// the word in the configuration key "effect_pack_failure" (empty while
// nothing failed), and the window plug-in tells the user what it means
// when it has no effects to show.

namespace bo::effects {

inline constexpr const wchar_t k_pack_failure_key[] = L"effect_pack_failure";
// While the bytes of a day hold the packs off: when they are fetched again,
// in milliseconds since 1970 (decimal); empty otherwise.
inline constexpr const wchar_t k_pack_retry_key[] = L"effect_pack_retry_at";

namespace pack_failure {
// The pack's bytes did not match the MD5 offered with it.
inline constexpr const char digest[] = "digest";
// The pack, or what it unpacks to, is over a limit of the settings.
inline constexpr const char too_large[] = "too_large";
// The pack lacks catalogues the effects need.
inline constexpr const char incomplete[] = "incomplete";
// The pack is no readable archive, or a catalogue in it does not load.
inline constexpr const char damaged[] = "damaged";
// No room on the disk for the pack or what it unpacks to.
inline constexpr const char disk_full[] = "disk_full";
// The pack could not be written or moved into place.
inline constexpr const char storage[] = "storage";
// The pack never arrived whole.
inline constexpr const char network[] = "network";
// The bytes a start may fetch for packs are spent: nothing more is fetched
// until the program starts again.
inline constexpr const char start_bound[] = "start_bound";
// The bytes a day may fetch for packs are spent: nothing more is fetched
// until the time under k_pack_retry_key.
inline constexpr const char day_bound[] = "day_bound";
}  // namespace pack_failure

}  // namespace bo::effects
