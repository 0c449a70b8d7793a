/*
 * Reads a VST3 module's factory metadata through the SDK interfaces directly, without JUCE
 * hosting. It loads the shared object inside the bundle, calls its entry point, and copies the
 * factory and per-class info into plain strings and integers. It then exits and unloads the
 * module. Class records use the richer PClassInfo2 when the factory offers IPluginFactory2, and
 * the basic PClassInfo otherwise.
 */
#include "Vst3FactoryInfo.h"

#include <pluginterfaces/base/ipluginbase.h>

#include <dlfcn.h>
#include <filesystem>

namespace
{
using Steinberg::IPluginFactory;
using Steinberg::IPluginFactory2;

// Class IDs compared as the four 32-bit words they were declared with.
void toWords (const Steinberg::TUID cid, uint32_t words[4])
{
    for (int w = 0; w < 4; ++w)
    {
        uint32_t v = 0;
        for (int b = 0; b < 4; ++b)
            v = (v << 8) | (uint8_t) cid[w * 4 + b];
        words[w] = v;
    }
}

std::string moduleFile (const std::string& bundlePath)
{
    namespace fs = std::filesystem;
    const fs::path bundle (bundlePath);
    const auto stem = bundle.stem().string();
    // "/x/Foo.vst3" gives "/x/Foo.vst3/Contents/x86_64-linux/Foo.so"; only the Linux x86-64 binary
    // is looked for.
    return (bundle / "Contents" / "x86_64-linux" / (stem + ".so")).string();
}
} // namespace

bool Vst3FactoryInfo::read (const std::string& bundlePath, Vst3FactoryInfo& info, std::string& error)
{
    const auto path = moduleFile (bundlePath);
    void* handle = dlopen (path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr)
    {
        error = dlerror();
        return false;
    }

    using EntryFn = bool (*) (void*);
    using ExitFn = bool (*)();
    using FactoryFn = IPluginFactory* (*)();

    auto entry = reinterpret_cast<EntryFn> (dlsym (handle, "ModuleEntry"));
    auto exitFn = reinterpret_cast<ExitFn> (dlsym (handle, "ModuleExit"));
    auto getFactory = reinterpret_cast<FactoryFn> (dlsym (handle, "GetPluginFactory"));

    // ModuleEntry must succeed before the factory is touched; on this path ModuleExit is not
    // called before unloading.
    if (entry == nullptr || exitFn == nullptr || getFactory == nullptr || ! entry (handle))
    {
        error = "module entry points missing";
        dlclose (handle);
        return false;
    }

    bool ok = false;
    if (auto* factory = getFactory())
    {
        Steinberg::PFactoryInfo fi;
        factory->getFactoryInfo (&fi);
        info.vendor = fi.vendor;
        info.url = fi.url;
        info.email = fi.email;
        info.flags = fi.flags;

        IPluginFactory2* factory2 = nullptr;
        // factory2 stays null when the interface is absent; a non-null one holds a reference,
        // which is released below.
        factory->queryInterface (Steinberg::IPluginFactory2_iid, reinterpret_cast<void**> (&factory2));

        for (int i = 0; i < factory->countClasses(); ++i)
        {
            ClassInfo ci;
            if (factory2 != nullptr)
            {
                Steinberg::PClassInfo2 c2;
                factory2->getClassInfo2 (i, &c2);
                toWords (c2.cid, ci.cidWords);
                ci.cardinality = c2.cardinality;
                ci.category = c2.category;
                ci.name = c2.name;
                ci.classFlags = c2.classFlags;
                ci.subCategories = c2.subCategories;
                ci.vendor = c2.vendor;
                ci.version = c2.version;
                ci.sdkVersion = c2.sdkVersion;
            }
            else
            {
                Steinberg::PClassInfo c;
                factory->getClassInfo (i, &c);
                toWords (c.cid, ci.cidWords);
                ci.cardinality = c.cardinality;
                ci.category = c.category;
                ci.name = c.name;
            }
            info.classes.push_back (ci);
        }

        if (factory2 != nullptr)
            factory2->release();
        factory->release();
        ok = true;
    }
    else
    {
        error = "GetPluginFactory returned nothing";
    }

    // The module is exited before it is unloaded, both on success and when no factory came back.
    exitFn();
    dlclose (handle);
    return ok;
}
