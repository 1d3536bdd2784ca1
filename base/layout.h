// layout.h - where the large zeroed tables of the compiler sit in memory.
#pragma once

// A short program touches a few entries of each large table, and every page it touches
// costs the start a page fault. The large tables go into their own section, which the
// link of pixjit places behind all the small variables (CMakeLists.txt): the small
// variables of every file then share a page or two instead of one page each between
// the tables.
#define PIX_LARGE_TABLE __attribute__((section(".bss.large")))
