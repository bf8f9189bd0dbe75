# The viewer's page and its server. Everything a session changes lives in
# its server function; the image list is shared, read only.

viewer_app <- function(image) {
  shiny::shinyApp(viewer_ui(image), viewer_server(image))
}

viewer_ui <- function(image) {
  volume <- !is.null(image$depth_scale)
  start <- c(list(sigma = image$sigma[1]),
             preset_parameters(image$sigma[1], image$white, length(colour_planes(image$x)), volume))
  third <- c("method noise" = "noise",
             if (!is.null(image$reference)) c(reference = "reference", "absolute error" = "error"))
  frames <- image_frames(image$x)
  file <- function(name) system.file("viewer", name, package = "tarnivel")
  shiny::fluidPage(
    title = "tarnivel viewer",
    shiny::tags$head(shiny::includeCSS(file("viewer.css"))),
    shiny::div(
      class = "tv-layout",
      shiny::div(
        class = "tv-controls",
        if (frames > 1) {
          label <- sprintf("%s (of %d)", if (volume) "slice" else "frame", frames)
          shiny::sliderInput("frame", label, 1, frames, 1, step = 1)
        },
        shiny::numericInput("sigma", "sigma", start$sigma, min = 0, step = image$white / 255),
        shiny::sliderInput("filter", "filter", 0.05, 2, start$filter, step = 0.005),
        shiny::sliderInput("window", "window", 0, 5, start$window, step = 1),
        shiny::sliderInput("bloc", "bloc", 0, 30, start$bloc, step = 1),
        shiny::radioButtons("third", "right panel", third, inline = TRUE),
        shiny::div(
          shiny::actionButton("zoom_in", "+"), shiny::actionButton("zoom_out", "-"),
          shiny::actionButton("zoom_fit", "fit"),
          shiny::actionButton("run_all", "Denoise all"), shiny::actionButton("tune", "Tune")
        ),
        shiny::div(class = "tv-status", shiny::textOutput("job")),
        shiny::div(class = "tv-status", shiny::textOutput("scores")),
        shiny::div(class = "tv-status", shiny::textOutput("region")),
        shiny::verbatimTextOutput("code"),
        shiny::tags$button(id = "copy_code", class = "btn btn-default", type = "button",
                           "Copy R code"),
        shiny::downloadButton("save", "Save")
      ),
      shiny::div(
        class = "tv-panels",
        panel_box("noisy", "noisy_panel"), panel_box("denoised", "denoised_panel"),
        panel_box(shiny::textOutput("third_title", inline = TRUE), "third_panel")
      )
    ),
    shiny::includeScript(file("viewer.js"))
  )
}

panel_box <- function(title, id) {
  shiny::div(class = "tv-panel-box", shiny::h4(title),
             shiny::div(class = "tv-panel", shiny::imageOutput(id, width = panel_size[["width"]],
                                                                height = panel_size[["height"]])))
}

# The server function of the app on `image`.
viewer_server <- function(image) function(input, output, session) {
  dims <- dim(image$x)[1:2]
  white <- image$white
  frames <- image_frames(image$x)
  volume <- !is.null(image$depth_scale)
  view <- shiny::reactiveVal(fit_view(dims))
  job <- shiny::reactiveVal(NULL)
  job_text <- shiny::reactiveVal("")
  full <- shiny::reactiveVal(NULL)
  session$onSessionEnded(function() stop_job(shiny::isolate(job())))

  index <- shiny::reactive({
    k <- if (frames > 1) input$frame else 1
    shiny::req(is.numeric(k), length(k) == 1, k %in% seq_len(frames))
    k
  })
  frame <- shiny::reactive(if (frames > 1) frame_of(image$x, index()) else image$x)
  reference <- shiny::reactive({
    if (is.null(image$reference) || frames == 1) return(image$reference)
    frame_of(image$reference, index())
  })
  shiny::observeEvent(index(), {
    shiny::updateNumericInput(session, "sigma", value = image$sigma[index()])
    if (!volume) full(NULL)
  }, ignoreInit = TRUE)
  parameters <- shiny::reactive({
    p <- checked_parameters(input$sigma, input$window, input$bloc, input$filter)
    shiny::validate(shiny::need(is.null(p$error), p$error))
    p
  })
  region <- shiny::reactive(preview_region(visible_pixels(view(), dims)))
  clean <- shiny::reactive(crop_of(shiny::req(reference()), region()))
  preview <- shiny::reactive({
    if (volume) {
      denoise_volume_region(image$x, index(), region(), parameters(), white, image$threads,
                            image$depth_scale)
    } else {
      denoise_region(frame(), region(), parameters(), white, image$threads)
    }
  })
  screen <- shiny::reactive(screen_pixels(view(), dims))
  base <- shiny::reactive({
    run <- full()
    if (is.null(run) || !identical(run$parameters, parameters())) return(frame())
    if (volume) frame_of(run$image, index()) else run$image
  })

  output$noisy_panel <- shiny::renderImage(
    write_panel(on_screen(frame(), screen()) / white, tempfile(fileext = ".png")),
    deleteFile = TRUE)
  output$denoised_panel <- shiny::renderImage({
    shown <- overlay(on_screen(base(), screen()), on_screen(preview(), screen(), region()))
    write_panel(shown / white, tempfile(fileext = ".png"))
  }, deleteFile = TRUE)
  output$third_title <- shiny::renderText(names(which(c(
    "method noise, +-3 sigma" = "noise", reference = "reference",
    "absolute error, 3 sigma white" = "error"
  ) == input$third)))
  output$third_panel <- shiny::renderImage({
    sigma <- parameters()$sigma
    shown <- switch(
      shiny::req(input$third),
      noise = on_screen(method_noise_picture(method_noise(crop_of(frame(), region()), preview()),
                                             sigma), screen(), region()),
      reference = on_screen(shiny::req(reference()), screen()) / white,
      error = on_screen(abs(method_noise(preview(), clean())) /
                          (3 * sigma), screen(), region()),
      shiny::req(FALSE)
    )
    write_panel(shown, tempfile(fileext = ".png"))
  }, deleteFile = TRUE)

  # The noisy crop's scores change with the view alone, not with a slider.
  noisy_scores <- shiny::reactive({
    noisy <- crop_of(frame(), region())
    c(psnr(noisy, clean(), white), ssim(noisy, clean(), white))
  })
  output$scores <- shiny::renderText({
    sprintf("preview PSNR %.2f dB (noisy %.2f), SSIM %.4f (noisy %.4f)",
            psnr(preview(), clean(), white), noisy_scores()[1],
            ssim(preview(), clean(), white), noisy_scores()[2])
  })
  output$region <- shiny::renderText({
    r <- region()
    sprintf("preview rows %d-%d, columns %d-%d", r$rows[1], r$rows[length(r$rows)],
            r$cols[1], r$cols[length(r$cols)])
  })
  output$code <- shiny::renderText({
    stack <- frames > 1 && !volume
    name <- if (stack) sprintf("%s[, , , %d]", image$code_name, index()) else image$code_name
    nlmeans_code(name, parameters(), image$depth_scale)
  })

  shiny::observeEvent(input$zoom_in, view(zoom_view(view(), dims, 1)))
  shiny::observeEvent(input$zoom_out, view(zoom_view(view(), dims, -1)))
  shiny::observeEvent(input$zoom_fit, view(fit_view(dims)))
  shiny::observeEvent(input$tv_wheel, {
    w <- event_numbers(input$tv_wheel, c("steps", "x", "y"))
    if (is.null(w)) return()
    view(zoom_view(view(), dims, sign(w[["steps"]]), pmin(pmax(w[c("x", "y")], 0), 1)))
  })
  shiny::observeEvent(input$tv_drag, {
    by <- event_numbers(input$tv_drag, c("right", "down"))
    if (!is.null(by)) view(pan_view(view(), dims, by))
  })

  start <- function(kind) {
    if (volume && kind == "tune") return(job_text("Tuning is for images, not volumes."))
    stop_job(job())
    job(start_job(kind, if (volume) image$x else frame(), parameters(), white, image$depth_scale))
  }
  shiny::observeEvent(input$run_all, start("denoise"))
  shiny::observeEvent(input$tune, start("tune"))
  shiny::observe({
    running <- job()
    if (is.null(running)) return()
    state <- job_state(running)
    job_text(state$text)
    if (state$state == "running") return(shiny::invalidateLater(250))
    stop_job(running)
    job(NULL)
    if (state$state == "done") take_result(state$result, running$kind)
  })
  # A whole run keeps the sliders where the user has moved them since; a
  # tuning sets them to what it chose.
  take_result <- function(result, kind) {
    full(result)
    if (kind != "tune") return()
    p <- result$parameters
    shiny::updateSliderInput(session, "filter", value = p$filter)
    shiny::updateSliderInput(session, "window", value = p$window)
    shiny::updateSliderInput(session, "bloc", value = p$bloc)
  }
  output$job <- shiny::renderText(job_text())

  output$save <- shiny::downloadHandler(
    filename = function() if (image$bits > 8 || volume) "denoised.tif" else "denoised.png",
    content = function(file) {
      p <- parameters()
      run <- full()
      denoised <- if (!is.null(run) && identical(run$parameters, p)) {
        run$image
      } else if (volume) {
        denoise_volume(image$x, p$sigma, p$window, p$bloc, p$filter, white, image$depth_scale,
                       image$threads)
      } else {
        denoise_in_passes(frame(), p$sigma, p$window, p$bloc, p$filter, white, image$threads,
                          NULL, chosen_passes(NULL, p$sigma))
      }
      write_image(denoised, file, white = white, bits = image$bits)
    }
  )
}

# Numbers sent by the page's script, or NULL unless each is one finite number.
event_numbers <- function(value, names) {
  if (!is.list(value)) return(NULL)
  numbers <- lapply(value[names], function(v) {
    if (is.numeric(v) && length(v) == 1 && is.finite(v)) v
  })
  if (any(vapply(numbers, is.null, logical(1)))) return(NULL)
  unlist(numbers)
}
