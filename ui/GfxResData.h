/*
 * Declares the embedded pictures as pairs of a byte array and its length. The arrays are declared
 * without a size, so sizeof can't be used on them and a reader has to take the length from the
 * _len constant of the same name.
 */
#pragma once

#include <cstdint>

// The PNG files of ui/images, byte for byte, generated at build time.
extern const unsigned char icodown_png[];
extern const uint32_t icodown_png_len;
extern const unsigned char icoup_png[];
extern const uint32_t icoup_png_len;
extern const unsigned char keyboard3_png[];
extern const uint32_t keyboard3_png_len;
extern const unsigned char key_manager_png[];
extern const uint32_t key_manager_png_len;
extern const unsigned char logoff_png[];
extern const uint32_t logoff_png_len;
extern const unsigned char mac_error_small_png[];
extern const uint32_t mac_error_small_png_len;
extern const unsigned char mac_info_small_png[];
extern const uint32_t mac_info_small_png_len;
extern const unsigned char mac_warning_small_png[];
extern const uint32_t mac_warning_small_png_len;
