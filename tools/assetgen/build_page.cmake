# Builds the page into dist/: installs its npm packages first when they are missing or older than
# the lock file, then runs the Vite build, then touches STAMP. Any failure stops the build.
find_program(NPM npm REQUIRED)
set(installed ${PAGE_DIR}/node_modules/.package-lock.json)
if(EXISTS ${PAGE_DIR}/package-lock.json AND
   (NOT EXISTS ${installed} OR ${PAGE_DIR}/package-lock.json IS_NEWER_THAN ${installed}))
  execute_process(COMMAND ${NPM} --prefix ${PAGE_DIR} ci --no-audit --no-fund
                  WORKING_DIRECTORY ${PAGE_DIR} RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "npm ci in ${PAGE_DIR} failed")
  endif()
endif()
execute_process(COMMAND ${NPM} --prefix ${PAGE_DIR} run build
                WORKING_DIRECTORY ${PAGE_DIR} RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "npm run build in ${PAGE_DIR} failed")
endif()
file(TOUCH ${STAMP})
