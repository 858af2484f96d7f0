// Statement execution support: compiling nested query blocks for the
// binder and the condition compiler.
#pragma once
#include "engine/catalog/binder.h"
