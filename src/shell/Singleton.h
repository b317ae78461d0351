#pragma once
// Lives in the engine, so that subsystems below the shell (the server client) can use it.
#include "engine/Singleton.h"
