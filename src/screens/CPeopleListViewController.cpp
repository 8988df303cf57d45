#include "CPeopleListViewController.h"
