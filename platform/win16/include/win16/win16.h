// The whole platform layer.
#pragma once
#include "win16/types.h"
#include "win16/kernel.h"
#include "win16/user.h"
#include "win16/profile.h"
#include "win16/istream.h"
#include "win16/module.h"
#include "win16/resource.h"
#include "win16/gdi.h"
#include "win16/wsprintf.h"
