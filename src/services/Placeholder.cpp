// services layer
