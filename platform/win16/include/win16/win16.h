// The whole platform layer.
#pragma once
#include "win16/types.h"
#include "win16/kernel.h"
#include "win16/user.h"
