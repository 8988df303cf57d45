/*
 * A ViewController subclass that adds no behaviour of its own.
 */
#pragma once

#include "ViewController.h"

class CPeopleListViewController : public ViewController
{
    Q_OBJECT
};
