#pragma once

// Keeps the object-storage library initialised while its holder transfers or checks an object.
// The library's set-up is process-wide, and the manual and the automatic upload both use it, on
// different threads: the first lease initialises the library, the last one to go shuts it down,
// so that one upload never pulls the library from under the other. Safe on any thread.
class StorageLease
{
public:
    StorageLease();
    ~StorageLease();
    StorageLease(const StorageLease &) = delete;
    StorageLease &operator=(const StorageLease &) = delete;

    // How many leases are held now.
    static int holders();
};
