/*
 * Exercises the resource managers end to end: the process-wide manager slot, the folder manager
 * that joins a root with each policy's stored name, and the manager that asks a host callback for
 * bytes. Folder tests write a source file into the fixture's temporary folder, store it, and read
 * it back through the same manager or straight from disk. Host tests route a plain-function
 * callback through the global host pointer, which the fixture sets before each test and clears
 * after. Failures are checked by counting exact log lines, not by catching exceptions.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <map>

#include "ondrel/resource_system/resource_manager.hpp"
#include "resourceTestSupport.hpp"

namespace {

using resource_test::LogCapture;
using resource_test::TempFolderTest;

// Adds a source-file helper on top of the temporary-folder fixture.
class ResourceManagerFolderTest : public TempFolderTest {
protected:
    // Always writes the same file, so each call overwrites the previous source; a test must store
    // one source before preparing the next.
    std::string source(const std::string& bytes) {
        resource_test::writeFile(path("source.bin"), bytes);
        return path("source.bin");
    }
};

// Clearing the slot first makes the default path run whatever earlier tests installed.
TEST(ResourceManagerSlot, DefaultManagerIsInstalledOnDemandAndReused) {
    vorlune::ResourceManager::cleanResourceManager();
    LogCapture log(google::INFO);
    // The expected line begins with getInstance's full signature as the log prints it.
    const std::string message =
        "static vorlune::ResourceManager *vorlune::ResourceManager::getInstance() Resource manager not initialized! "
        "Using default implementation";
    vorlune::ResourceManager* first = vorlune::ResourceManager::getInstance();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->getRootPath(), "");
    EXPECT_EQ(first->getResourcePath("a/b.txt"), "a/b.txt");  // plain policy, empty root
    EXPECT_EQ(vorlune::ResourceManager::getInstance(), first);
    // Two getInstance calls log the notice once, so the default is installed once and then reused.
    EXPECT_EQ(log.count(message), 1u);

    vorlune::ResourceManagerFilesystem mine("/data", nullptr);
    vorlune::ResourceManager::initializeResourceManager(&mine);
    EXPECT_EQ(vorlune::ResourceManager::getInstance(), &mine);
    // Clearing the slot after a caller's manager brings the default back at the same address, and
    // the notice is logged a second time.
    vorlune::ResourceManager::cleanResourceManager();
    EXPECT_EQ(vorlune::ResourceManager::getInstance(), first);
    EXPECT_EQ(log.count(message), 2u);
}

TEST_F(ResourceManagerFolderTest, PathsJoinTheRootAndTheStoredName) {
    vorlune::ResourceManagerFilesystem manager("/data", nullptr);
    EXPECT_EQ(manager.getResourcePath("a/b.txt"), "/data/a/b.txt");
    // The root and the name are joined with "/" and nothing is normalised, so a leading slash
    // gives a double slash.
    EXPECT_EQ(manager.getResourcePath("/a/b.txt"), "/data//a/b.txt");
    manager.setRootPath("");
    EXPECT_EQ(manager.getResourcePath("a/b.txt"), "a/b.txt");
}

TEST_F(ResourceManagerFolderTest, PutThenGetRoundTripsUnderEveryPolicy) {
    // The explicit length 17 keeps the embedded NUL, so a round trip that stops at a NUL fails;
    // the 5000 trailing bytes spread the content over many cipher blocks.
    const std::string bytes = std::string("payload\0with zero", 17) + std::string(5000, 'p');
    struct Case {
        const char* what;
        std::function<vorlune::ResourcePolicy*()> policy;
        const char* name;
    };
    // Covers the plain policy, the encrypted policy with a compressed and an uncompressed name,
    // the Unity policy that keeps some folders, and the encrypted policy with the animation
    // encryptor.
    const Case cases[] = {
        {"plain", [] { return new vorlune::ResourcePolicyPlain(); }, "deep/sub/folder/file.bin"},
        {"encrypted", [] { return new vorlune::ResourcePolicyEncrypted(true); }, "/meshes/head.ply"},
        {"encrypted, image", [] { return new vorlune::ResourcePolicyEncrypted(true); }, "/textures/skin.png"},
        {"unity", [] { return new vorlune::UnityResourcePolicyEncrypted(true); }, "/haircuts/short/model.ply"},
        {"animation", [] { return new vorlune::ResourcePolicyEncrypted(true, new vorlune::AnimationResourceEncryptor()); },
         "/anim/walk.json"},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A separate root per case keeps the stored files of different policies apart.
        const std::string root = path("root" + std::to_string(index++));
        vorlune::ResourceManagerFilesystem manager(root, c.policy());
        manager.putResource(c.name, source(bytes));
        struct stat info {};
        // Proves the stored file sits exactly at the path getResourcePath reports for the
        // requested name.
        ASSERT_EQ(stat(manager.getResourcePath(c.name).c_str(), &info), 0) << manager.getResourcePath(c.name);
        std::unique_ptr<vorlune::Resource> resource = manager.getResource(c.name);
        ASSERT_TRUE(resource->good());
        EXPECT_EQ(resource->name, c.name);
        EXPECT_EQ(resource->extractData(), bytes);

        // The same stored bytes handed over in memory decode the same way.
        const std::string stored = resource_test::readFile(manager.getResourcePath(c.name));
        // The in-memory overload still gets the requested name, which decides the key and the
        // compression, but the resource it returns carries no name.
        std::unique_ptr<vorlune::Resource> fromMemory =
            manager.getResource(c.name, std::vector<char>(stored.begin(), stored.end()));
        ASSERT_TRUE(fromMemory->good());
        EXPECT_TRUE(fromMemory->name.empty());
        EXPECT_EQ(fromMemory->extractData(), bytes);
    }
}

TEST_F(ResourceManagerFolderTest, MissingSourceOrStoredFileIsReportedNotThrown) {
    vorlune::ResourceManagerFilesystem manager(path("root"), new vorlune::ResourcePolicyEncrypted(true));
    LogCapture log(google::ERROR);
    // The source file does not exist, so the put logs an error and returns instead of throwing.
    manager.putResource("/a.json", path("no-such-source"));
    EXPECT_EQ(log.count("Unable create resource: /a.json, from file: " + path("no-such-source")), 1u);
    EXPECT_NE(access(path("root").c_str(), F_OK), 0);  // nothing written, not even the folder

    // A name that was never stored gives a not-good resource that still carries the requested
    // name.
    std::unique_ptr<vorlune::Resource> missing = manager.getResource("/a.json");
    EXPECT_FALSE(missing->good());
    EXPECT_EQ(missing->name, "/a.json");
}

TEST_F(ResourceManagerFolderTest, FailedWriteIsLoggedAndKeepsNothingHalfWritten) {
    // A regular file at the root's path makes creating the root folder fail.
    resource_test::writeFile(path("blocker"), "a file where a folder should be");
    vorlune::ResourceManagerFilesystem manager(path("blocker"), nullptr);
    LogCapture log(google::ERROR);
    manager.putResource("x/y.txt", source("bytes"));
    EXPECT_EQ(log.count("Unable create resource: x/y.txt"), 1u);
    // The blocking file is left as it was, so nothing half-written replaces it.
    EXPECT_EQ(resource_test::readFile(path("blocker")), "a file where a folder should be");

    // writeAllBytes creates no parent folders: a missing folder makes it return false.
    EXPECT_FALSE(vorlune::writeAllBytes(path("missing/file"), std::string("x")));
    EXPECT_TRUE(vorlune::writeAllBytes(path("file"), std::string("x")));
    EXPECT_EQ(resource_test::readFile(path("file")), "x");
}

TEST_F(ResourceManagerFolderTest, TraversalNamesAreRefusedOnlyUnderARoot) {
    const std::string root = path("root");
    resource_test::writeFile(path("secret"), "outside the root");
    for (bool encrypted : {false, true}) {
        vorlune::ResourceManagerFilesystem manager(
            root, encrypted ? static_cast<vorlune::ResourcePolicy*>(new vorlune::UnityResourcePolicyEncrypted(true))
                            : new vorlune::ResourcePolicyPlain());
        // Each name climbs out of the root through a ".." component, with "/" or "\" as separator,
        // bare, or behind a Unity folder prefix.
        for (const char* name : {"../secret", "a/../../secret", "..\\secret", "..", "/haircuts/../../secret"}) {
            SCOPED_TRACE(std::string(name) + (encrypted ? " encrypted" : " plain"));
            LogCapture log(google::ERROR);
            EXPECT_FALSE(manager.getResource(name)->good());
            manager.putResource(name, source("overwrite"));
            // Both the get and the put are refused, one log line each, for two in all.
            EXPECT_EQ(log.count("Refusing resource"), 2u);
            EXPECT_EQ(resource_test::readFile(path("secret")), "outside the root");
        }
    }
    // Refused puts create nothing, not even the root folder.
    EXPECT_NE(access(root.c_str(), F_OK), 0);

    // Under an empty root the stored name is the host's own path, absolute or not, and is served
    // and stored as given: the Unity policy keeps its "/haircuts/..." folders.
    vorlune::ResourceManagerFilesystem unity("", new vorlune::UnityResourcePolicyEncrypted(true));
    // rfind with position 0 is a prefix test: the stored path starts with the kept Unity folders.
    EXPECT_EQ(unity.getResourcePath("/haircuts/short/model.ply").rfind("/haircuts/short/", 0), 0u);
    vorlune::ResourceManagerFilesystem workingFolder("", nullptr);
    const std::string hostPath = path("haircuts/short/model.ply");
    EXPECT_EQ(workingFolder.getResourcePath(hostPath), hostPath);
    workingFolder.putResource(hostPath, source("strands"));
    EXPECT_EQ(resource_test::readFile(hostPath), "strands");
    EXPECT_EQ(workingFolder.getResource(hostPath)->extractData(), "strands");
    // With an empty root a ".." component is not refused; the name is stored as given, so the file
    // ends up beside the folder and reads back by its direct path.
    workingFolder.putResource(path("root/../beside"), source("as given"));
    EXPECT_EQ(workingFolder.getResource(path("beside"))->extractData(), "as given");

    // Names that merely contain dots are fine.
    vorlune::ResourceManagerFilesystem manager(root, nullptr);
    // Only whole ".." components are refused; dots inside a piece are ordinary characters.
    manager.putResource("a..b/..c", source("dots"));
    EXPECT_EQ(manager.getResource("a..b/..c")->extractData(), "dots");
}

// ---- Host-callback manager ----------------------------------------------------------------------

struct Host {
    // Where the callback delivers its bytes; set by each test once its manager exists.
    vorlune::ResourceManagerExternal* manager = nullptr;
    std::map<std::string, std::string> files;  // stored name -> stored bytes
    // How many putResource calls the callback makes for one request; 0 delivers nothing, 2
    // delivers twice.
    int deliveries = 1;                        // per request
    // Every stored name the manager asked for, in order.
    std::vector<std::string> requested;
};
// Global because the callback is a plain function that receives only the stored name.
Host* host = nullptr;

// For each delivery, sends the mapped bytes with a good status, or a null buffer with size 0 and a
// bad status when the name is unknown.
void hostCallback(const char* storedName) {
    host->requested.push_back(storedName);
    auto found = host->files.find(storedName);
    for (int i = 0; i < host->deliveries; ++i) {
        if (found == host->files.end())
            host->manager->putResource(nullptr, 0, false);
        else
            host->manager->putResource(found->second.data(), found->second.size(), true);
    }
}

class ResourceManagerHostTest : public TempFolderTest {
protected:
    // Points the global at this fixture's host before the test body runs.
    void SetUp() override {
        TempFolderTest::SetUp();
        host = &host_;
    }
    void TearDown() override {
        // Cleared so no later test reaches this fixture's host through the global.
        host = nullptr;
        TempFolderTest::TearDown();
    }
    Host host_;
};

TEST_F(ResourceManagerHostTest, ServesWhatTheHostDeliversThroughThePolicy) {
    // The host serves a folder written by the folder manager with the same policy.
    const std::string bytes = "mesh bytes " + std::string(1000, 'm');
    resource_test::writeFile(path("src"), bytes);
    vorlune::ResourceManagerFilesystem writer(path("pack"), new vorlune::ResourcePolicyEncrypted(true));
    writer.putResource("/meshes/head.ply", path("src"));
    // The stored name is the file path minus the "pack/" root prefix; the host is keyed by it, as
    // a host serving that folder would be.
    const std::string stored = writer.getResourcePath("/meshes/head.ply").substr(path("pack/").size());
    host_.files[stored] = resource_test::readFile(writer.getResourcePath("/meshes/head.ply"));

    // The same policy mangles the request into that stored name and decrypts what the host
    // delivers.
    vorlune::ResourceManagerExternal manager(hostCallback, new vorlune::ResourcePolicyEncrypted(true));
    host_.manager = &manager;
    LogCapture log(google::WARNING);
    for (int round = 0; round < 2; ++round) {
        std::unique_ptr<vorlune::Resource> resource = manager.getResource("/meshes/head.ply");
        ASSERT_TRUE(resource->good());
        EXPECT_EQ(resource->extractData(), bytes);
        EXPECT_TRUE(resource->name.empty());
    }
    // One callback per request, each with the stored name and never the requested one.
    EXPECT_EQ(host_.requested, (std::vector<std::string>{stored, stored}));
    // No warning in either round, so nothing from the first delivery is left for the second.
    EXPECT_TRUE(log.lines().empty());  // no stale storage between requests

    // The unknown name makes the host deliver a bad status, which gives a not-good resource and
    // one warning.
    EXPECT_FALSE(manager.getResource("/meshes/unknown.ply")->good());
    EXPECT_EQ(log.count("putResource status bad, could not load resource"), 1u);
    // The host manager hands back the name unchanged as the path.
    EXPECT_EQ(manager.getResourcePath("/x/y"), "/x/y");
}

TEST_F(ResourceManagerHostTest, CallbackThatDeliversNothingGivesNotGood) {
    host_.files["ok.txt"] = "fine";
    // With no policy the delivered bytes come back as they are.
    vorlune::ResourceManagerExternal manager(hostCallback, nullptr);
    host_.manager = &manager;
    EXPECT_EQ(manager.getRootPath(), "");
    EXPECT_EQ(manager.getResource("ok.txt")->extractData(), "fine");
    host_.deliveries = 0;
    LogCapture log(google::WARNING);
    // A good earlier delivery does not stand in when the callback delivers nothing.
    EXPECT_FALSE(manager.getResource("ok.txt")->good());  // not the previous delivery's status
    EXPECT_EQ(log.count("Resource ok.txt is empty!"), 1u);

    // Without a callback no bytes can arrive, so every request is not good.
    vorlune::ResourceManagerExternal noCallback(nullptr, nullptr);
    EXPECT_FALSE(noCallback.getResource("ok.txt")->good());
}

TEST_F(ResourceManagerHostTest, SecondDeliveryInOneRequestWarnsAndWins) {
    host_.files["a"] = "first";
    host_.deliveries = 2;
    vorlune::ResourceManagerExternal manager(hostCallback, nullptr);
    host_.manager = &manager;
    LogCapture log(google::WARNING);
    EXPECT_EQ(manager.getResource("a")->extractData(), "first");
    // The second delivery within one request replaces the first and logs one warning; both carry
    // the same bytes here.
    EXPECT_EQ(log.count("Temporary storage is not empty! Overriding existing resource..."), 1u);

    // A null buffer with a size is a failed delivery, not a crash.
    manager.putResource(nullptr, 5, true);
    host_.deliveries = 0;
    // That stray delivery does not become the next request's result: with no delivery in the
    // request the resource is not good.
    EXPECT_FALSE(manager.getResource("a")->good());
}

}  // namespace
