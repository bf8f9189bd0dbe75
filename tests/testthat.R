library(testthat)
library(tarnivel)

test_check("tarnivel")
