#pragma once

#include <fstream>
#include <istream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "ondrel/utils/export.hpp"

namespace vorlune {

// One named blob of bytes served by a resource manager. Read it whole (extractData) or as a
// stream (getStream); both require good(). One object is used by one thread at a time.
class VELMORA_EXPORT Resource {
public:
    virtual ~Resource();

    // Whether the bytes are available.
    virtual bool good() = 0;

    // All the bytes. Throws vorlune::CheckFailedException when the resource is not good.
    virtual std::string extractData() = 0;

    // The bytes as a stream. Throws vorlune::CheckFailedException when the resource is not good.
    virtual std::istream& getStream() = 0;

    // The name the resource was requested under; filled only by the folder manager's getResource.
    std::string name;
};

// A resource read from a file, which stays open for the object's lifetime.
class VELMORA_EXPORT ResourceFilesystem : public Resource {
public:
    // Opens `fullPath` for binary reading. A missing or unreadable path, or one that is not a
    // regular file (a folder, a device, a pipe), gives a resource that is not good; nothing throws.
    explicit ResourceFilesystem(const std::string& fullPath);

    // True while the stream has no error or end-of-file flag.
    bool good() override;

    // The whole file from its start, each call anew: the bytes actually read. Not good: throws
    // "Check failed: stream.good() Could not open file for reading, file: <path>".
    std::string extractData() override;

    // The open stream itself, read from its current position. Throws as extractData when not good.
    std::istream& getStream() override;

    // The path the resource was opened on.
    std::string getFullPath() const;

private:
    std::string fullPath;
    std::ifstream stream;
};

// A resource held in memory. Its bytes leave the object with the first extractData(); a stream
// created before that keeps its own copy.
class VELMORA_EXPORT ResourceInMemory : public Resource {
public:
    // Copies `data` and the good flag (the const rvalue reference does not allow a move).
    ResourceInMemory(const std::string&& data, bool good);
    ResourceInMemory(const std::vector<char>& data, bool good);

    // The flag given at construction, whatever the bytes.
    bool good() override;

    // Moves the bytes out, leaving the resource empty. Not good: throws
    // "Check failed: good() Could not read resource".
    std::string extractData() override;

    // On the first call creates a stream over a copy of the bytes as they are then; every call
    // returns that stream. Not good: throws as extractData.
    std::istream& getStream() override;

private:
    std::string data;
    std::unique_ptr<std::istringstream> stream;
    bool isGood;
};

}  // namespace vorlune
