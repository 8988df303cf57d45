// util layer
