# The site's main pages in headless Chromium, offline: each must load with
# no console error, no uncaught exception and no failed request, every
# image drawn, and every link into the site naming a file that exists.
# A screenshot of each goes to SHOTS.
#   Rscript tools/site-check.R SITE SHOTS
args <- commandArgs(trailingOnly = TRUE)
if (length(args) != 2) stop("usage: Rscript tools/site-check.R SITE SHOTS")
site <- normalizePath(args[1], mustWork = TRUE)
shots <- args[2]
dir.create(shots, recursive = TRUE, showWarnings = FALSE)
pages <- c(home = "index.html", reference = "reference/index.html",
           nlmeans = "reference/nlmeans.html", vignette = "articles/tarnivel.html")

# Flags that keep Chromium off the network; the sandbox cannot start as root.
browser <- Sys.getenv("CHROMOTE_CHROME", Sys.which("chromium"))
flags <- c("--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
           "--disable-component-update", "--disable-sync",
           paste0("--user-data-dir=", tempfile("chromium-profile-")),
           if (Sys.info()[["effective_user"]] == "root") "--no-sandbox")
# A loaded machine may take longer than chromote's 10 s to start Chromium.
options(chromote.timeout = 60)
chrome <- chromote::Chrome$new(path = browser, args = flags)
on.exit(invisible(chrome$close()), add = TRUE)
browser_session <- chromote::ChromoteSession$new(parent = chromote::Chromote$new(browser = chrome),
                                                 width = 1280, height = 900)

problems <- character()
seen <- character()
on_problem <- function(page) function(text) problems <<- c(problems, paste0(page, ": ", text))
watch <- function(page) {
  report <- on_problem(page)
  browser_session$Runtime$consoleAPICalled(callback_ = function(e) {
    if (e$type %in% c("error", "assert")) report(paste("console error:", e$args[[1]]$value %||% ""))
  })
  browser_session$Runtime$exceptionThrown(callback_ = function(e) {
    report(paste("exception:", e$exceptionDetails$exception$description %||% e$exceptionDetails$text))
  })
  browser_session$Log$entryAdded(callback_ = function(e) {
    if (e$entry$level == "error") report(paste("log error:", e$entry$text, e$entry$url %||% ""))
  })
  browser_session$Network$loadingFailed(callback_ = function(e) {
    report(paste("request failed:", e$errorText))
  })
}
`%||%` <- function(a, b) if (is.null(a)) b else a

# Every image drawn, and the links of the page, resolved by the browser.
page_facts <- "JSON.stringify({
  broken: Array.from(document.images).filter(i => !i.complete || i.naturalWidth === 0)
    .map(i => i.getAttribute('src')),
  links: Array.from(document.querySelectorAll('a[href]')).map(a => a.href)
})"

for (name in names(pages)) {
  url <- paste0("file://", file.path(site, pages[[name]]))
  browser_session$Runtime$enable()
  browser_session$Log$enable()
  browser_session$Network$enable()
  watch(name)
  loaded <- browser_session$Page$loadEventFired(wait_ = FALSE)
  browser_session$Page$navigate(url, wait_ = FALSE)
  browser_session$wait_for(loaded)
  Sys.sleep(0.5)  # late console messages and images
  facts <- jsonlite::fromJSON(browser_session$Runtime$evaluate(page_facts)$result$value)
  for (src in facts$broken) problems <- c(problems, paste0(name, ": image not drawn: ", src))
  internal <- unique(sub("#.*$", "", grep("^file://", facts$links, value = TRUE)))
  for (link in internal) {
    target <- utils::URLdecode(sub("^file://", "", link))
    if (dir.exists(target)) target <- file.path(target, "index.html")
    if (!startsWith(normalizePath(target, mustWork = FALSE), site)) {
      problems <- c(problems, paste0(name, ": link out of the site: ", link))
    } else if (!file.exists(target)) {
      problems <- c(problems, paste0(name, ": broken link: ", link))
    }
  }
  shot <- file.path(shots, paste0(name, ".png"))
  browser_session$screenshot(shot, selector = "html", show = FALSE)
  cat(sprintf("site-check: %-9s %s: %d images, %d internal links checked -> %s\n", name, pages[[name]],
              browser_session$Runtime$evaluate("document.images.length")$result$value,
              length(internal), shot))
  seen <- c(seen, name)
}
invisible(browser_session$close())

# Every example and vignette chunk ran: an error shows in its output.
for (page in list.files(site, "[.]html$", recursive = TRUE, full.names = TRUE)) {
  if (any(grepl("r-err|#&gt; Error", readLines(page, warn = FALSE)))) {
    problems <- c(problems, paste0(sub(paste0(site, "/"), "", page, fixed = TRUE), ": an example failed"))
  }
}

if (length(problems)) {
  cat("site-check: problems:\n", paste0("  ", unique(problems), "\n"), sep = "")
  quit(status = 1)
}
cat("site-check:", length(seen), "pages clean\n")
