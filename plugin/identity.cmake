# Product identity shared by every module target.
set(BRAX_PRODUCT_NAME   "BRAX TX9")
set(BRAX_COMPANY_NAME   "Ulmo DSP")
set(BRAX_VERSION        "1.0.1")
set(BRAX_MANUFACTURER_CODE "Ulmo")
set(BRAX_PLUGIN_CODE    "Brax")
set(BRAX_BUNDLE_ID      "com.ulmodsp.brax")
set(BRAX_COMPANY_WEBSITE "https://www.ulmodsp.com/")
