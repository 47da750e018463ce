#pragma once

// Everything of our FBX scene layer in one include, for code written against the SDK's names.

#include "ondrel/fbx_sdk/fbxAnimation.hpp"
#include "ondrel/fbx_sdk/fbxCore.hpp"
#include "ondrel/fbx_sdk/fbxFileIO.hpp"
#include "ondrel/fbx_sdk/fbxGeometry.hpp"
#include "ondrel/fbx_sdk/fbxScene.hpp"
#include "ondrel/fbx_sdk/fbxSurface.hpp"

// The layer lives in its own namespace so that a host defining, or also linking, classes of the
// same names keeps its own; code including this header names them unqualified, as before.
using namespace ondrel::fbxsdk;
