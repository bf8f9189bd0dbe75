# The pkgdown site, offline, into DEST: the installed package's examples
# are run (R_LIBS names its library), the README is the home page, the
# vignette the article.
#   Rscript tools/site.R DEST
dest <- commandArgs(trailingOnly = TRUE)[1]
if (is.na(dest)) stop("usage: Rscript tools/site.R DEST")
# Offline: no look-up of the package on CRAN for the sidebar.
options(pkgdown.internet = FALSE)
unlink(dest, recursive = TRUE)
pkgdown::build_site(".", examples = TRUE, override = list(destination = dest), install = FALSE,
                    new_process = FALSE, devel = FALSE, preview = FALSE)
