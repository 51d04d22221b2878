# The page k7gateway serves with --http: every file here is built into the
# program under :/web/ and served by its path below this folder.
set(K7_WEB_FILES
    index.html
    app.css
    app.js
    arrow_down.svg
    arrow_right.svg
    arrow_left.svg
    arrow_up.svg
)
