#pragma once
// The code of a wait for a key, which an idle door runs once a second and a display once a
// line. What is marked goes into one stretch of the program's text, so an idle second's
// wake-up touches a few pages of code instead of one in every source file on its way: on a
// virtual machine every page it touches costs the wake-up about a microsecond.
#define POLLDOR_HOT [[gnu::hot]]
