// Makes reads of one marked file stall, the way reads from a dead network share or FUSE mount
// do: read, pread and readv on any descriptor of that file wait until released. Linked into a
// test executable it replaces those calls for the whole process; preloaded (LD_PRELOAD) into a
// program it marks the file named by PARVOLA_STALL_PATH, whose reads then never return (and
// creates the file PARVOLA_STALL_REPORT names once one has stalled). With PARVOLA_STALL_PACE set
// to a number of bytes a second, that file's reads do not stall but take as long as at that pace,
// as from a slow disk or share.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// Reads of the file at path (whichever name reaches it) stall from now on.
void parvola_stall_reads_of(const char* path);
// Stalled reads go on, and reads of the marked file stall no more.
void parvola_release_stalled_reads(void);
// How many reads are waiting right now.
int parvola_stalled_reads(void);

#ifdef __cplusplus
}
#endif
