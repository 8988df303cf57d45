#pragma once
#include "ViewController.h"
class CRootViewController : public ViewController {};
