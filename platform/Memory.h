#pragma once
// How the process's heap gives memory back. Called first thing in main, before any thread.
//
// A run of the job processor allocates on three threads (the main thread, the PVR library's
// worker, the simulated engine's thread). With glibc each thread gets a heap of its own, and
// what one thread frees cannot serve another, so a run held about half again its live data
// in freed blocks. One heap for the process, large blocks mapped on their own and the free
// top of the heap given back early keep the resident size near what is in use.
void VelkTuneProcessHeap();
